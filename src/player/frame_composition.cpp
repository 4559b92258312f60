#include "player/engine.h"

// Frame composition lands with the renderer; until then a pass draws nothing.
void Engine::Render() {}

void Engine::PresentBlankFrame() {}
