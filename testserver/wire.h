// The server's side of the HTTP wire format: what it sends and how it
// reads a form. For the test server and the servers built on it.
#pragma once

#include <string>
#include <string_view>

#include "testserver/server.h"

namespace testserver {

// Returns true iff `fields` holds a field named `name` (any letter case).
bool hasField(const Fields& fields, std::string_view name);

// Returns the status line and the fields of `reply` as given, then the empty
// line that ends a response's head; nothing is added.
std::string serializeHead(const Reply& reply);

// Returns the bytes of the response that `reply` describes: the status line,
// its fields as given, then the body. A Content-Length field is added unless
// the fields carry Content-Length or Transfer-Encoding themselves; then the
// body goes out as it stands (already chunked, if the fields say so).
std::string serializeResponse(const Reply& reply);

// Returns the fields of an application/x-www-form-urlencoded body in order,
// with "+" read as a space and %XX as that byte; a "%" without two
// hexadecimal digits after it stands for itself.
Fields decodeForm(std::string_view body);

// Returns the origin form (path and query) of an absolute-form request
// target such as "http://host:81/x?y", as a client sends it to a proxy;
// any other target comes back unchanged.
std::string_view originForm(std::string_view target);

}  // namespace testserver
