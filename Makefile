# make        set up .venv and build the package (editable)
# make test   set up, build, run the C++ and Python tests, print one summary
# make demo   set up and run the demo
# make bench  set up and run the benchmarks (one table; BENCH=--quick for the short form)
# make lint   formatters in check mode, ruff check, a -Werror build of the C++
# make format run the formatters over the tree (ruff format, ruff --fix, clang-format)
PYTHON  := $(shell scripts/find-python)
VENV    := .venv
VPY     := $(VENV)/bin/python
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CPPDIR  := build/cpp
REPORTS := build/reports
WERROR  := build/werror
CXX_SOURCES = $(shell find native tests/core -name '*.cpp' -o -name '*.hpp' | sort)

.PHONY: all setup deps build test test-cpp test-py demo bench lint format clean

all: build

deps:
	@scripts/install-deps

$(VPY):
	@test -n "$(PYTHON)" || { echo "no Python 3.12 found"; exit 1; }
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip

# The build requirements of pyproject.toml live in the venv so that editable
# rebuilds need no isolated build environment (they include the runtime
# dependencies: the build imports the module to write its type stubs).
$(VENV)/.tools: $(VPY) pyproject.toml
	$(VPY) -c 'import tomllib; print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"]))' \
	    > $(VENV)/build-requires.txt
	$(VPY) -m pip install -q -r $(VENV)/build-requires.txt
	@touch $@

setup: deps $(VENV)/.tools

build: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VPY) -m pip install -q --no-build-isolation -e ".[test,lint]"

test-cpp: setup
	@mkdir -p $(REPORTS)
	cmake -S . -B $(CPPDIR) -DASTROVELKIN_PYTHON=OFF -DASTROVELKIN_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPPDIR) -j $(JOBS)
	cd $(CPPDIR) && ctest --output-on-failure -j $(JOBS) --output-junit $(CURDIR)/$(REPORTS)/ctest.xml

test-py: build
	@mkdir -p $(REPORTS)
	MPLBACKEND=Agg $(VPY) -m pytest -q --junitxml=$(REPORTS)/pytest.xml

test:
	@rm -rf $(REPORTS)
	@status=0; \
	$(MAKE) --no-print-directory test-cpp || status=1; \
	$(MAKE) --no-print-directory test-py || status=1; \
	$(VPY) scripts/summarize $(REPORTS)/ctest.xml $(REPORTS)/pytest.xml || status=1; \
	exit $$status

demo: build
	MPLBACKEND=Agg $(VPY) -m astrovelkin.demo

bench: build
	@$(VPY) -c "import pyproj" 2>/dev/null || $(VPY) -m pip install -q -e ".[test,bench]"
	$(VPY) bench/run.py $(BENCH)

# Every check runs, so one call reports all that is wrong; the exit status
# is that of the first failure.
lint: build
	@status=0; \
	echo "== ruff format --check (ruff format --diff shows the changes)"; $(VENV)/bin/ruff format --check --output-format concise . || status=1; \
	echo "== ruff check"; $(VENV)/bin/ruff check . || status=1; \
	echo "== clang-format --dry-run"; $(VENV)/bin/clang-format --dry-run --Werror $(CXX_SOURCES) || status=1; \
	echo "== -Werror build"; \
	{ cmake -S . -B $(WERROR) -DASTROVELKIN_WERROR=ON -DASTROVELKIN_PYTHON=ON -DASTROVELKIN_TESTS=ON \
	    -DPython_EXECUTABLE=$(CURDIR)/$(VPY) -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	  cmake --build $(WERROR) -j $(JOBS); } || status=1; \
	exit $$status

format: build
	$(VENV)/bin/ruff check --fix --exit-zero .
	$(VENV)/bin/ruff format .
	$(VENV)/bin/clang-format -i $(CXX_SOURCES)

clean:
	rm -rf build $(VENV)
