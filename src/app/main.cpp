// The desktop program: gathers the start-up configuration, then runs the window.
#include "app/config.hpp"
#include "app/desktop.hpp"
#include "storage/file/data_dir.hpp"

int main(int argc, char** argv) {
  app::StartConfig config = app::gather(argc, argv, storage::default_data_dir(), app::Environment::process());
  return app::run(argc, argv, std::move(config));
}
