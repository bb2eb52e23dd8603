# The AVI (OpenDML) multiplexer and the file writer.
target_sources(vorlin_mux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AviFileBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RiffByteSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RiffWriter.cpp)
