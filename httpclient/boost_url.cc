// Boost.URL ships as sources to compile once per program.
#include <boost/url/src.hpp>
