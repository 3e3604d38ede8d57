#pragma once
// A packaged installation keeps its data (provisioned executables, cards, saves) in the user's
// own configuration directory, named after the program, and runs from there: every relative
// data path of the program then points into it.

#include <filesystem>

namespace psx::host {

class Application;

// Creates the directory when needed and makes it the working directory; a failure is logged.
bool enter_user_data_dir(const Application& application, const std::filesystem::path& packageRoot);

}  // namespace psx::host
