#pragma once
// Process environment, asked once per name and remembered: the program never changes its own
// environment, so cached answers stay true, and returned references stay valid for the process.

#include <string>
#include <string_view>
#include <vector>

namespace vantor::env {

const std::string& get(std::string_view name);
bool is_set(std::string_view name);  // an empty value counts as set
const std::string& debug_value();     // TANDREL_DEBUG
const std::string& log_file_value();  // TANDREL_LOG_FILE
// Every entry as "NAME=value", sorted by bytes; read afresh at each call.
std::vector<std::string> snapshot();

}  // namespace vantor::env
