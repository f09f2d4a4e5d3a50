# SPDX-License-Identifier: ISC
# Reads targets/families.ini, the table of CPU families:
# zandrel_family_field(FAMILY FIELD VARIABLE) sets VARIABLE to the field,
# empty where the family or the field is missing; zandrel_families(VARIABLE)
# lists the families.
set(ZANDREL_FAMILY_TABLE ${CMAKE_CURRENT_LIST_DIR}/../targets/families.ini)

function(zandrel_families variable)
  file(STRINGS ${ZANDREL_FAMILY_TABLE} sections REGEX "^\\[.*\\]$")
  list(TRANSFORM sections REPLACE "^\\[(.*)\\]$" "\\1")
  set(${variable} ${sections} PARENT_SCOPE)
endfunction()

function(zandrel_family_field family field variable)
  file(STRINGS ${ZANDREL_FAMILY_TABLE} lines)
  set(inside FALSE)
  set(value "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[(.*)\\]$")
      if(CMAKE_MATCH_1 STREQUAL family)
        set(inside TRUE)
      else()
        set(inside FALSE)
      endif()
    elseif(inside AND line MATCHES "^${field} *= *(.*)$")
      set(value "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
