// Boost.URL ships as sources to compile once per program.
//
// One of them (url_base.ipp) includes <iostream> without using it, and with
// GCC 12's static C++ runtime that include alone sets up the standard
// streams and the C++ locale at every start of the plugin. No public way
// keeps it out: the sources come as one unit, Debian's prebuilt library
// carries the same set-up, and libstdc++ has no switch for it. So the
// header's include guard is marked as seen; the build fails if the sources
// ever start to use it.
#define _GLIBCXX_IOSTREAM 1
#include <boost/url/src.hpp>
