/* A library without the libretro version entry point. */
unsigned not_retro_api_version(void) { return 1; }
