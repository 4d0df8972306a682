#pragma once

#include "HttpTypes.h"

namespace GsiSim {

// One simulated outside service. The server asks its handlers in turn and gives each
// request to the first that accepts its path; adding a service means adding a handler.
class EndpointHandler
{
public:
    virtual ~EndpointHandler() = default;

    // Whether this service owns the request's path.
    virtual bool accepts(const HttpRequest &request) const = 0;

    // The answer to an accepted request. HEAD requests are answered like GET; the server
    // sends the headers only.
    virtual HttpResponse handle(const HttpRequest &request) = 0;
};

} // namespace GsiSim
