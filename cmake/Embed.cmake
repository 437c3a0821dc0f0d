# velmoria_embed(<target> <symbol> <file>): makes <symbol>.hpp in the build's
# embedded/ folder holding the file's bytes as
#   inline constexpr unsigned char <symbol>[] = {...};
#   inline constexpr std::size_t <symbol>_size = ...;
# and makes <target> depend on it.
function(velmoria_embed target symbol file)
  set(out ${VELMORIA_EMBED_DIR}/${symbol}.hpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${file}")
  add_custom_target(embed_${symbol} DEPENDS ${out})
  add_dependencies(${target} embed_${symbol})
endfunction()
