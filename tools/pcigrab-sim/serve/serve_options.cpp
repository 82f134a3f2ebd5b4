/* The options of `pcigrab-sim serve`, on both platforms: the Windows build
 * names the command and refuses it when run. */
#include "command_line.h"

namespace pcigrab::cli {

CLI::App *addServeCommand(CLI::App &app, ServeOptions &serve)
{
#ifdef _WIN32
    CLI::App *serveCmd =
        app.add_subcommand("serve", "a live bench in the browser on 127.0.0.1 (Linux only: not in this build)");
#else
    CLI::App *serveCmd = app.add_subcommand("serve", "a live bench in the browser on 127.0.0.1");
#endif
    addBoardOptions(*serveCmd, serve.board);
    serveCmd->add_option("--input", serve.input, "the video input that carries the picture, 0 to 3")
        ->capture_default_str()
        ->transform(kDecimal);
    serveCmd->add_option("--port", serve.port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->capture_default_str()
        ->transform(kDecimal);
    serveCmd
        ->add_option("--clock", serve.clock,
                     "real: virtual time follows the wall clock; manual: POST /api/run moves it")
        ->capture_default_str();
    return serveCmd;
}

} // namespace pcigrab::cli
