#include <cstdlib>

#include "support/driver.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {

namespace {

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::vector<std::string> run_driver(const std::vector<std::string>& lines,
                                    const std::vector<std::pair<std::string, std::string>>& environment,
                                    const std::vector<std::string>& arguments,
                                    const std::string& program) {
    TempDir dir;
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    write_file(dir.path() / "in", input);
    std::string command = "env";
    for (const auto& [name, value] : environment) {
        command += value.empty() ? " -u " + quote(name) : " " + quote(name + "=" + value);
    }
    command += " " + quote(program);
    for (const auto& argument : arguments) command += " " + quote(argument);
    command += " < " + quote((dir.path() / "in").string()) + " > " + quote((dir.path() / "out").string());
    if (std::system(command.c_str()) != 0) return {"driver failed: " + command};
    return split_lines(read_file(dir.path() / "out"));
}

}  // namespace kestrawind::testing
