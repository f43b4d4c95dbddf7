#pragma once

// What a panel other than the preview's needs of the preview: a toggle of its
// own that runs one of the preview's jobs (Get Palm Height in User Operation).
// The preview controller is the one implementation; the panel sees no more.

#include "app/panels/PreviewState.h"

class QPushButton;
class QString;

namespace app {

class PreviewToggles
{
public:
    // Enables `toggle` while no job runs and while its own job `state` runs.
    virtual void follow(QPushButton* toggle, preview::State state) = 0;
    // A toggle's click: starts the job `state` every `intervalMs` when
    // `button` reads `idle` (it then reads `running`), and otherwise stops
    // the running job (it then reads `idle`).
    virtual void toggle(QPushButton* button, const QString& idle, const QString& running,
        preview::State state, int intervalMs)
        = 0;

protected:
    ~PreviewToggles() = default;
};

} // namespace app
