// Host of a shared precompiled header (cmake/Suite.cmake): it has no code of its own.
