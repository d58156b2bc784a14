# The Java binding: its source always, and a jar when a JDK is present; the
# stand-in host's Java side the same way, in the standin component.
set(noxa_java_dir ${CMAKE_INSTALL_DATADIR}/noxa_ape/java)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/java/src/ DESTINATION ${noxa_java_dir} COMPONENT java)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/java/standin/ DESTINATION ${noxa_java_dir} COMPONENT standin)

if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64/bin/javac)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
endif()
find_package(Java 17 QUIET COMPONENTS Development)
if(NOT Java_JAVAC_EXECUTABLE OR NOT Java_JAR_EXECUTABLE)
  message(STATUS "noxa-ape: no JDK, the Java binding is installed as source only")
  return()
endif()

# Class files for Java 8, which every JVM and Android's tool chain accept.
function(noxa_java_jar name source_dir component)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.java)
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${name}-classes)
  set(jar ${CMAKE_CURRENT_BINARY_DIR}/${name}.jar)
  add_custom_command(OUTPUT ${jar}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -Xlint:all,-options -Werror -d ${classes} ${sources}
    COMMAND ${Java_JAR_EXECUTABLE} cf ${jar} -C ${classes} .
    DEPENDS ${sources}
    COMMENT "Packing ${name}.jar")
  add_custom_target(${name}_jar ALL DEPENDS ${jar})
  install(FILES ${jar} DESTINATION ${CMAKE_INSTALL_DATADIR}/java COMPONENT ${component})
endfunction()

noxa_java_jar(noxa_ape ${PROJECT_SOURCE_DIR}/java/src java)
noxa_java_jar(noxa_standin ${PROJECT_SOURCE_DIR}/java/standin standin)
