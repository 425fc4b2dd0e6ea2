// aspect W H [PW PH] [--bounds BW BH]: the 16:9 window size, "W H".
// canvas VW VH [--maximized]: the canvas fit, "scale width height
// scene_width scene_height" with reals in shortest round-trip form.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "features/shell/canvas_geometry.h"
#include "tool/tool.h"

namespace {

// Two commands that pass window and canvas sizes from the command line to the shell's geometry
// functions and print the result on one line. Both read their numbers through this helper, which
// accepts a text only if all of it is an int: "12px", an empty text or a number too large for int
// throws.
int canvas_tool_integer(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw lorvane::ValueError("Not a whole number: " + text);
    }
    return value;
}

// The bounds may stand anywhere among the numbers, which are told apart by count alone: two are
// the size, four add the previous size.
int aspect_command(const lorvane::tool::Args& args) {
    std::vector<int> numbers;
    std::optional<lorvane::shell::Size> bounds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--bounds") {
            // Both values must follow the flag: in "800 600 --bounds 1200" the flag is at 2 and 2
            // + 2 reaches the count of 4, so it is refused.
            if (i + 2 >= args.size()) {
                throw lorvane::ValueError("usage: aspect W H [PW PH] [--bounds BW BH]");
            }
            bounds = lorvane::shell::Size{canvas_tool_integer(args.at(i + 1)), canvas_tool_integer(args.at(i + 2))};
            // Skips the two values just read; the loop's own step passes the flag.
            i += 2;
        } else {
            numbers.push_back(canvas_tool_integer(args[i]));
        }
    }
    if (numbers.size() != 2 && numbers.size() != 4) {
        throw lorvane::ValueError("usage: aspect W H [PW PH] [--bounds BW BH]");
    }
    // Without a previous size, the design size takes its place.
    const int previous_width = numbers.size() == 4 ? numbers[2] : lorvane::shell::DESIGN_WIDTH;
    const int previous_height = numbers.size() == 4 ? numbers[3] : lorvane::shell::DESIGN_HEIGHT;
    const lorvane::shell::Size size =
        lorvane::shell::aspect_dimensions(numbers[0], numbers[1], previous_width, previous_height, bounds);
    std::cout << size.width << ' ' << size.height << '\n';
    return 0;
}

// The flag may come before, between or after the two numbers.
int canvas_command(const lorvane::tool::Args& args) {
    std::vector<int> numbers;
    bool maximized = false;
    for (const std::string& argument : args) {
        if (argument == "--maximized") {
            maximized = true;
        } else {
            numbers.push_back(canvas_tool_integer(argument));
        }
    }
    if (numbers.size() != 2) throw lorvane::ValueError("usage: canvas VW VH [--maximized]");
    const lorvane::shell::CanvasGeometry fit = lorvane::shell::canvas_geometry(numbers[0], numbers[1], maximized);
    std::cout << lorvane::float_text(fit.scale) << ' ' << fit.size.width << ' ' << fit.size.height << ' '
              << lorvane::float_text(fit.scene.width) << ' ' << lorvane::float_text(fit.scene.height) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("aspect", aspect_command);
LORVANE_TOOL_COMMAND("canvas", canvas_command);
