/* The page of `pcigrab-sim serve`: web/index.html, web/app.js and
 * web/style.css, embedded into the program when it is built. */
#ifndef PCIGRAB_TOOLS_SERVE_WEB_ASSETS_H
#define PCIGRAB_TOOLS_SERVE_WEB_ASSETS_H

#include <cstddef>
#include <string>

namespace pcigrab::serve {

struct WebAsset {
    const char *path; /* as requested: "/", "/app.js", "/style.css" */
    const char *contentType;
    const unsigned char *data;
    size_t size;
};

/* The asset served at a path; null for any other path. */
const WebAsset *findWebAsset(const std::string &path);

} // namespace pcigrab::serve

#endif
