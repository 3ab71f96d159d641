/*
 * Declares the entry point that attaches the AI commands and hooks.
 */
#pragma once
#include "commands/subsystem.h"

namespace qs::ai {

Subsystem ai_subsystem();

}  // namespace qs::ai
