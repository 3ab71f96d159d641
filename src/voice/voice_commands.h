#pragma once
// The voice as a subsystem: the consent, the voice pack and its download,
// speech and transcription, for the assistant's windows.
#include "commands/subsystem.h"

namespace qs::assistant {

Subsystem voice_subsystem();

}  // namespace qs::assistant
