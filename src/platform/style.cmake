# Named colours and tinted symbol images shared by the screens of every
# subsystem (no widgets).
list(APPEND TARNO_PLATFORM_SOURCES
  SymbolImage.cpp SymbolImage.h
  SystemColors.cpp SystemColors.h)
list(APPEND TARNO_PLATFORM_LIBS Qt6::Gui Qt6::Svg)
