// Boost.URL ships as sources to compile once per program.
//
// One of them includes <iostream> without using it, and with a static C++
// runtime that include alone sets up the standard streams and the C++ locale
// at every start of the plugin. Marking the header as already seen keeps
// that cost out; the build fails if the sources ever start to use it.
#define _GLIBCXX_IOSTREAM 1
#include <boost/url/src.hpp>
