#pragma once

namespace FakeServer {

class FakeServerHandler;

// OCS endpoints for tests of the client's OCS request jobs, answered in the server's own
// envelope. "/ocs/v1.php/tavrel/echo" and "/ocs/v2.php/tavrel/echo" take every verb and
// answer with what they got: data {"verb", "query": {name: value}, "headers": {lower-case
// name: value}, "body"}. Query items steer the answer:
//   statuscode=N  the OCS status code (default: success for the API version);
//   httpstatus=N  the HTTP status (default 200);
//   form=xml      the XML form even when JSON was asked for, as servers answer some errors;
//   etag=V        an "ETag" header with V quoted; a request whose "If-None-Match" names it
//                 gets an empty 304.
class OcsTestEndpoints
{
public:
    static void install(FakeServerHandler &handler);
};

} // namespace FakeServer
