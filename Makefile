# make        set up .venv and build the package (editable)
# make test   set up, build, run the C++ and Python tests, print one summary
# make demo   set up and run the demo
# make bench  set up and run the benchmarks (one table; BENCH=--quick for the short form)
PYTHON  := $(shell scripts/find-python)
VENV    := .venv
VPY     := $(VENV)/bin/python
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CPPDIR  := build/cpp
REPORTS := build/reports

.PHONY: all setup deps build test test-cpp test-py demo bench clean

all: build

deps:
	@scripts/install-deps

$(VPY):
	@test -n "$(PYTHON)" || { echo "no Python 3.12 found"; exit 1; }
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip

# The build tools live in the venv so that editable rebuilds need no
# isolated build environment.
$(VENV)/.tools: $(VPY) pyproject.toml
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "nanobind>=2.4"
	@touch $@

setup: deps $(VENV)/.tools

build: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VPY) -m pip install -q --no-build-isolation -e ".[test]"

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

clean:
	rm -rf build $(VENV)
