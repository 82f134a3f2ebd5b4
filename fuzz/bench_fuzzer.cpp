/* libFuzzer target over the request bodies of the live bench's controls
 * (`pcigrab-sim serve`): the input is a control's path under /api/, a
 * newline, and the body, decoded as the route decodes it.
 *
 * Beyond what the sanitizers see, a finding is an escaping exception, or a
 * refusal that is not a 400 (404 for a path that is no control) with a
 * JSON body naming the reason, or an accepted body whose answer was
 * already made. The jobs the bodies become are not run: the board side is
 * not linked (the link leaves its symbols unresolved, and nothing here
 * reaches them). */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>

#include "api_routes.h"
#include "harness.h"

using fuzzharness::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t newline = input.find('\n');
    const std::string path = input.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    httplib::Response res;
    std::optional<pcigrab::serve::BoardThread::Job> job = pcigrab::serve::decodeControl(path, body, res);
    if (job) {
        if (!*job)
            finding("an accepted body without a job", body);
        if (!res.body.empty())
            finding("an accepted body with an answer made", res.body);
        return 0;
    }
    if (res.status != 400 && res.status != 404)
        finding("a refusal with another status", std::to_string(res.status));
    nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("error") || !answer["error"].is_string() ||
        answer["error"].get<std::string>().empty())
        finding("a refusal without a reason", res.body);
    return 0;
}
