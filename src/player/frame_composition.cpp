#include "player/engine.h"

// Frame composition draws through the device wrapper; until it is built a pass draws nothing.
// Both Engine::Render and Engine::PresentBlankFrame (the black frame shown while the script
// preloads) belong to this file.
void Engine::Render() {}

void Engine::PresentBlankFrame() {}
