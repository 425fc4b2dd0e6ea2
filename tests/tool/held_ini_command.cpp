// held-ini FILE COUNT: writes "budget_filter" = "vN" (N from 0) COUNT times
// through one HeldIniWriter on FILE, waiting for the file every 10th value
// and printing "wrote N" then, for the crash test that kills it.
#include <QString>

#include <cstdint>
#include <iostream>
#include <string>

#include "tool/tool.h"
#include "ui/advisor/held_ini_writer.h"

namespace {

int held_ini_command(const lorvane::tool::Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: held-ini FILE COUNT\n";
        return 2;
    }
    lorvane::ui::HeldIniWriter writer(QString::fromStdString(args[0]), "held ini");
    const std::int64_t count = std::stoll(args[1]);
    for (std::int64_t n = 0; n < count; ++n) {
        writer.write(QStringLiteral("budget_filter"), QStringLiteral("v%1").arg(n));
        if (n % 10 == 9) {
            writer.flush();
            std::cout << "wrote " << n << std::endl;
        }
    }
    writer.flush();
    return writer.errors().empty() ? 0 : 1;
}

}  // namespace

LORVANE_TOOL_COMMAND("held-ini", held_ini_command);
