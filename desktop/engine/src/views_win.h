#pragma once

namespace engine::views {

// Engine shutdown: destroys the views windows still open without delegate calls.
void DestroyAll();

}  // namespace engine::views
