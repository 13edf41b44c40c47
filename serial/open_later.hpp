// The shape every link's StartCommLater shares: what may wait finds the
// port (a descriptor, a handle, the checks' findings) on a thread of its
// own, and the link takes it over on its own thread. Either half throws
// OpenError to fail the open; what was found and not taken is freed.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "background_step.hpp"
#include "serial_link.hpp"

namespace adc::serial {

template <typename Found> struct OpenFinding {
    std::optional<Found> found;
    std::optional<OpenError> error;
};

template <typename Found>
void openLater(BackgroundStep<OpenFinding<Found>>& step, const QString& name,
               SerialLink::OpenDone done, std::function<Found()> find,
               std::function<void(Found)> takeOver, std::function<void(Found&)> release = {}) {
    using Finding = OpenFinding<Found>;
    const auto work = [find]() -> Finding {
        try {
            return {find(), std::nullopt};
        } catch (const OpenError& error) {
            return {std::nullopt, error};
        }
    };
    const auto then = [done, takeOver](Finding finding) {
        if (finding.error) {
            done(finding.error);
            return;
        }
        try {
            takeOver(std::move(*finding.found));
        } catch (const OpenError& error) {
            done(error);
            return;
        }
        done(std::nullopt);
    };
    const auto discard = [release](Finding& finding) {
        if (release && finding.found) {
            release(*finding.found);
        }
    };
    if (!step.start(work, then, discard)) {
        done(OpenError(OpenFailure::Other,
                       name + QStringLiteral(": cannot start a thread for the open")));
    }
}

} // namespace adc::serial
