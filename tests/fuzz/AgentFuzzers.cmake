# SPDX-License-Identifier: MIT
# libFuzzer targets of agent control: the stored schedule list, RFC 3339 times and the bridge's
# request handling. Included from tests/fuzz/CMakeLists.txt.

set(ORVANE_AGENT_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)

# The agent sources once more, instrumented; the QObjects need moc.
add_library(orvane_fuzz_agent STATIC
    ${PROJECT_SOURCE_DIR}/src/agent/AgentControl.cpp ${PROJECT_SOURCE_DIR}/src/agent/AgentControl.h
    ${PROJECT_SOURCE_DIR}/src/agent/AwakeSchedule.cpp
    ${PROJECT_SOURCE_DIR}/src/agent/AwakeService.cpp ${PROJECT_SOURCE_DIR}/src/agent/AwakeService.h
    ${PROJECT_SOURCE_DIR}/src/agent/Rfc3339.cpp
    ${PROJECT_SOURCE_DIR}/src/agent/ToolCatalogue.cpp
    ${PROJECT_SOURCE_DIR}/src/agent/UuidText.cpp
    ${PROJECT_SOURCE_DIR}/src/bridge/AgentBridge.cpp ${PROJECT_SOURCE_DIR}/src/bridge/AgentBridge.h
    ${PROJECT_SOURCE_DIR}/src/bridge/BridgeClient.cpp
    ${PROJECT_SOURCE_DIR}/src/bridge/ExchangeDirectory.cpp
    ${PROJECT_SOURCE_DIR}/src/bridge/ExchangeFiles.cpp
    ${PROJECT_SOURCE_DIR}/src/common/AppIdentity.cpp
    ${PROJECT_SOURCE_DIR}/src/common/AppStrings.cpp
    ${PROJECT_SOURCE_DIR}/src/common/BootClockTimer.cpp ${PROJECT_SOURCE_DIR}/src/common/BootClockTimer.h
    ${PROJECT_SOURCE_DIR}/src/common/Clock.cpp
    ${PROJECT_SOURCE_DIR}/src/common/JsonReader.cpp
    ${PROJECT_SOURCE_DIR}/src/common/JsonWriter.cpp
    ${PROJECT_SOURCE_DIR}/src/common/LogCategories.cpp
    ${PROJECT_SOURCE_DIR}/src/common/SettingsStore.cpp
    ${PROJECT_SOURCE_DIR}/src/session/AwakeSession.cpp ${PROJECT_SOURCE_DIR}/src/session/AwakeSession.h
    ${PROJECT_SOURCE_DIR}/src/platform/PowerService.cpp ${PROJECT_SOURCE_DIR}/src/platform/PowerService.h
    ${PROJECT_SOURCE_DIR}/src/platform/ProcessWatch.h
    ${PROJECT_SOURCE_DIR}/src/session/PowerAssertion.cpp ${PROJECT_SOURCE_DIR}/src/session/PowerAssertion.h
    ${PROJECT_SOURCE_DIR}/tests/fakes/FakePowerService.cpp ${PROJECT_SOURCE_DIR}/tests/fakes/FakePowerService.h
)
set_target_properties(orvane_fuzz_agent PROPERTIES AUTOMOC ON)
target_include_directories(orvane_fuzz_agent PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(orvane_fuzz_agent PUBLIC ORVANE_APP_ID="${ORVANE_APP_ID}" ORVANE_VERSION="${PROJECT_VERSION}")
target_compile_options(orvane_fuzz_agent PUBLIC ${ORVANE_AGENT_FUZZ_FLAGS})
target_link_options(orvane_fuzz_agent PUBLIC -fsanitize=address,undefined)
target_link_libraries(orvane_fuzz_agent PUBLIC Qt6::Core)

foreach(target fuzz_schedule_decoder fuzz_rfc3339 fuzz_bridge_request)
    add_executable(${target} ${target}.cpp)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${target} PRIVATE orvane_fuzz_agent)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
