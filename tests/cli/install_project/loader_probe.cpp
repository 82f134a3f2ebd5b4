/* Loads the driver by its bare name through the installed virtual host
 * library, with no directory to look in: the library must find it beside
 * itself. Built with this source tree's loader header against the
 * installed library. */
#include <cstdio>
#include <string>

#include "loader/driver_loader.h"

int main()
{
    std::string error;
    auto driver = pcigrab::sim::DriverLoader::load(pcigrab::sim::DriverLoader::kDefaultName, &error);
    if (driver == nullptr) {
        std::printf("the virtual host library does not find the driver beside itself: %s\n", error.c_str());
        return 1;
    }
    std::printf("driver found by name beside the virtual host library\n");
    return 0;
}
