/* The virtual host's C interface (pcigrab/sim.h) as the bridge calls it.
 * On Linux these are the functions of libpcigrab_sim, linked in. On
 * Windows they are taken by name from the razade.dll beside the bridge,
 * which is either the virtual host or a host library that came with real
 * boards and has only the five host operations: then simApi() is null and
 * the bridge serves host: boards instead of sim: ones. */
#ifndef PCIGRAB_BRIDGE_SIM_API_H
#define PCIGRAB_BRIDGE_SIM_API_H

#include <string>

#include "pcigrab/sim.h"

namespace pcigrab::bridge {

#define PCIGRAB_BRIDGE_SIM_FUNCTIONS(X)                                                                                \
    X(last_error)                                                                                                      \
    X(session_create)                                                                                                  \
    X(session_destroy)                                                                                                 \
    X(session_bind)                                                                                                    \
    X(session_run_us)                                                                                                  \
    X(session_now_us)                                                                                                  \
    X(board_config_init)                                                                                               \
    X(board_create)                                                                                                    \
    X(board_destroy)                                                                                                   \
    X(board_info)                                                                                                      \
    X(board_set_fault)                                                                                                 \
    X(board_clear_fault)                                                                                               \
    X(board_set_input)                                                                                                 \
    X(board_set_picture_file)                                                                                          \
    X(board_register)                                                                                                  \
    X(board_dma)                                                                                                       \
    X(board_frame)                                                                                                     \
    X(board_check_frame)                                                                                               \
    X(board_map_buffer)                                                                                                \
    X(trace_call_begin)                                                                                                \
    X(trace_call_end)                                                                                                  \
    X(trace_write_text)                                                                                                \
    X(trace_clear)                                                                                                     \
    X(picture_pixel)

struct SimApi {
#define PCIGRAB_BRIDGE_SIM_POINTER(name) decltype(&pcigrab_sim_##name) name = nullptr;
    PCIGRAB_BRIDGE_SIM_FUNCTIONS(PCIGRAB_BRIDGE_SIM_POINTER)
#undef PCIGRAB_BRIDGE_SIM_POINTER
};

/* Loads the host library once (Windows: before the driver, so that the
 * driver's imports bind to that same module). Null when the host library
 * lacks any of the functions above; *why then says what. */
const SimApi *simApi(std::string *why = nullptr);

#if defined(_WIN32)
/* The razade.dll beside the bridge, loaded once; null if it cannot be. */
void *hostLibrary(std::string *why = nullptr);
#endif

} // namespace pcigrab::bridge

#endif
