/*
 * Builds the JSON lines that the headless driver reads, and runs several drivers at once on files
 * in one temporary folder. Each line is an object with "cmd" and an "args" object, written through
 * the JSON writer so that strings are escaped.
 */
#include "support/driver.hpp"

#include "platform/json/writer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {

std::string driver_line(const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& args) {
    platform::json::Writer w;
    w.begin_object().key("cmd").string(command).key("args").begin_object();
    for (const auto& [key, value] : args)
        w.key(key).string(value);
    w.end_object().end_object();
    return w.take();
}

std::string save_document_line(const std::string& filename, const std::vector<std::uint8_t>& bytes,
                               const std::string& source) {
    platform::json::Writer w;
    w.begin_object().key("cmd").string("save_vault_document").key("args").begin_object();
    w.key("filename").string(filename);
    w.key("bytes").begin_array();
    // Each byte goes in as a number, giving an array such as [1,2].
    for (auto byte : bytes)
        w.unsigned_integer(byte);
    w.end_array();
    w.key("source").string(source).key("category").string("c").key("auditHash").string("h");
    w.end_object().end_object();
    return w.take();
}

std::vector<std::vector<std::string>> run_drivers_together(
    const std::vector<std::vector<std::string>>& inputs) {
    TempDir dir;
    // Files are numbered by their entry in inputs, so the nth output belongs to the nth input.
    auto input = [&](std::size_t n) { return dir.path() / ("in-" + std::to_string(n)); };
    auto output = [&](std::size_t n) { return dir.path() / ("out-" + std::to_string(n)); };
    for (std::size_t n = 0; n < inputs.size(); ++n)
        write_lines(input(n), inputs[n]);
    // All drivers are started before any is waited for, so they run at the same time.
    std::vector<std::unique_ptr<DriverProcess>> drivers;
    for (std::size_t n = 0; n < inputs.size(); ++n)
        drivers.push_back(std::make_unique<DriverProcess>(input(n), output(n)));
    std::vector<std::vector<std::string>> answers;
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        // A driver that did not start, or did not end with status 0, answers the single line
        // "driver failed" in its place.
        if (!drivers[n]->started() || !drivers[n]->wait()) {
            answers.push_back({"driver failed"});
            continue;
        }
        answers.push_back(split_lines(read_file(output(n))));
    }
    return answers;
}

}  // namespace kestrawind::testing
