# The AVI (OpenDML) multiplexer and the file writer.
target_sources(vorlin_mux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AviClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviFileBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviMux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviMuxInputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviMuxOutputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileWriterInputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RiffByteSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RiffStreamSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RiffWriter.cpp)
target_link_libraries(vorlin_mux PUBLIC vorlin_dshow)
