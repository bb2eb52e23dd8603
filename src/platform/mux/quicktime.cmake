# The QuickTime multiplexer: atom writer, movie builder and the filter around them.
target_sources(vorlin_mux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AtomWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeSampleTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeFileBuilder.cpp)
