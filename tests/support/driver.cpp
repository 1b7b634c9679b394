#include "support/driver.hpp"

#include "support/temp_home.hpp"

namespace kestrawind::testing {

std::vector<std::vector<std::string>> run_drivers_together(
    const std::vector<std::vector<std::string>>& inputs) {
    TempDir dir;
    auto input = [&](std::size_t n) { return dir.path() / ("in-" + std::to_string(n)); };
    auto output = [&](std::size_t n) { return dir.path() / ("out-" + std::to_string(n)); };
    for (std::size_t n = 0; n < inputs.size(); ++n)
        write_lines(input(n), inputs[n]);
    std::vector<std::unique_ptr<DriverProcess>> drivers;
    for (std::size_t n = 0; n < inputs.size(); ++n)
        drivers.push_back(std::make_unique<DriverProcess>(input(n), output(n)));
    std::vector<std::vector<std::string>> answers;
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        if (!drivers[n]->started() || !drivers[n]->wait()) {
            answers.push_back({"driver failed"});
            continue;
        }
        answers.push_back(split_lines(read_file(output(n))));
    }
    return answers;
}

}  // namespace kestrawind::testing
