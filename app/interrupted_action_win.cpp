#include "app/interrupted_action_win.h"

#include <string_view>

#include "win/stop_box_win.h"

namespace {

constexpr std::string_view InterruptedTitle = "Tavrix 2.5";
constexpr std::string_view OutOfMemoryText = "Действие прервано: программе не хватило памяти.";
constexpr std::string_view InternalErrorText = "Действие прервано из-за внутренней ошибки программы.";

bool Reporting = false;

}  // namespace

void ReportInterruptedAction(bool outOfMemory) noexcept {
    if (Reporting) return;
    Reporting = true;
    try {
        ShowStopBox(outOfMemory ? OutOfMemoryText : InternalErrorText, InterruptedTitle);
    } catch (...) {
        // Not even the box could be made; the window goes on regardless.
    }
    Reporting = false;
}
