// The operating system as the core reaches it: the three families of
// services, made by a platform's own entry point and handed to the run.
#pragma once

#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/text_screen.h"

namespace voskarin {

struct platform {
    dos_services& dos;
    text_screen& screen;
    console& out;
};

}  // namespace voskarin
