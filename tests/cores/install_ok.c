/* A library that passes the install's load check: it reports libretro API 1. */
unsigned retro_api_version(void) { return 1; }
