#pragma once
// The desktop program's run once its configuration is gathered: the toolkit's
// application with the theme and key maps, the one 1280x800 window titled
// "Quorvantis" showing the workspace, and the application loop.
//
//   return app::run(argc, argv, app::gather(argc, argv, storage::default_data_dir(), env));

#include "app/config.hpp"

namespace app {

// Runs the desktop program until Quit; answers the process's exit status.
int run(int argc, char** argv, StartConfig config);

}  // namespace app
