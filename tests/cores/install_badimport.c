/* A library whose import the loader cannot resolve. */
extern int velmoria_symbol_nobody_defines(void);
unsigned retro_api_version(void) { return (unsigned)velmoria_symbol_nobody_defines(); }
