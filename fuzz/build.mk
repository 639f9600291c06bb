# Builds the fuzz targets: each product source compiled once, into one archive that every target
# links against, so that a target takes only the objects it needs. Called by run-fuzz.sh as
#   make -f fuzz/build.mk -j N BUILD_DIR=build-fuzz
# from the top of the work tree. Header dependencies are tracked (-MMD), so a second build after
# an edit recompiles only what changed.

BUILD_DIR ?= build-fuzz
CXX := clang++
CXXFLAGS := -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
            -ffp-contract=off -fno-omit-frame-pointer -I src
DEPFLAGS = -MMD -MP

PRODUCT_SOURCES := $(filter-out %_main.cpp,$(wildcard src/*/*.cpp))
PRODUCT_OBJECTS := $(patsubst src/%.cpp,$(BUILD_DIR)/obj/src/%.o,$(PRODUCT_SOURCES))
TARGET_SOURCES := $(wildcard fuzz/fuzz_*.cpp)
TARGET_OBJECTS := $(patsubst fuzz/%.cpp,$(BUILD_DIR)/obj/fuzz/%.o,$(TARGET_SOURCES))
TARGETS := $(patsubst fuzz/%.cpp,$(BUILD_DIR)/bin/%,$(TARGET_SOURCES))
ARCHIVE := $(BUILD_DIR)/libgridexposure_fuzz.a

.PHONY: all
all: $(TARGETS)

$(BUILD_DIR)/obj/src/%.o: src/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(DEPFLAGS) -c $< -o $@

$(BUILD_DIR)/obj/fuzz/%.o: fuzz/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(DEPFLAGS) -c $< -o $@

$(ARCHIVE): $(PRODUCT_OBJECTS)
	@rm -f $@
	ar rcs $@ $^

$(BUILD_DIR)/bin/%: $(BUILD_DIR)/obj/fuzz/%.o $(ARCHIVE)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $< $(ARCHIVE) -o $@

-include $(PRODUCT_OBJECTS:.o=.d) $(TARGET_OBJECTS:.o=.d)
