# The QuickTime multiplexer: atom writer, movie builder and the filter around them.
target_sources(vorlin_mux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AtomWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeSampleTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeFileBuilder.cpp)

# The filter needs the media graph kit.
if(TARGET vorlin_dshow)
  target_sources(vorlin_mux PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QuickTimeStreamFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickTimeInputPin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickTimeMux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickTimeClass.cpp)
  target_link_libraries(vorlin_mux PUBLIC vorlin_dshow)
endif()
