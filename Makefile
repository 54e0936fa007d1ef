# make        set up .venv and build the package (editable)
# make test   set up, build, run the C++ and Python tests, print one summary
# make demo   set up and run the demo
# make bench  set up and run the benchmarks (one table; BENCH=--quick for the short form)
# make lint   formatters in check mode, ruff check, a -Werror build of the C++
# make format run the formatters over the tree (ruff format, ruff --fix, clang-format)
# make sanitize  the C++ tests and the pytest suite on an ASan + UBSan build
#                (its own venv and build tree under build/sanitize)
# make docs   the documentation site in build/docs/html (warnings are errors),
#             its doctests, page and link checks, browser screenshots
# make typecheck  mypy --strict and pyright on tests/typing/, stubtest
# make fuzz   seeded property-based fuzz of the public API (FUZZ_CASES,
#             FUZZ_SEED, FUZZ_JOBS; one summary line); make fuzz-sanitize runs
#             it on the build of make sanitize
PYTHON  := $(shell scripts/find-python)
VENV    := .venv
VPY     := $(VENV)/bin/python
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CPPDIR  := build/cpp
REPORTS := build/reports
WERROR  := build/werror
CXX_SOURCES = $(shell find native tests/core -name '*.cpp' -o -name '*.hpp' | sort)

.PHONY: all setup deps build test test-cpp test-py demo bench lint format docs typecheck sanitize sanitize-cpp sanitize-py fuzz fuzz-sanitize clean

all: build

deps:
	@scripts/install-deps

# A virtual environment (.venv, or the sanitizer's): the interpreter, then
# the build requirements of pyproject.toml, so that editable rebuilds need no
# isolated build environment (they include the runtime dependencies: the
# build imports the module to write its type stubs).
%/bin/python:
	@test -n "$(PYTHON)" || { echo "no Python 3.12 found"; exit 1; }
	$(PYTHON) -m venv $*
	$@ -m pip install -q --upgrade pip

%/.tools: %/bin/python pyproject.toml
	$< -c 'import tomllib; print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"]))' \
	    > $*/build-requires.txt
	$< -m pip install -q -r $*/build-requires.txt
	@touch $@

# Kept: make would otherwise delete them as intermediate files of the chain.
.PRECIOUS: %/bin/python %/.tools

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

# -- documentation and types ------------------------------------------------
# The site is built from scratch (the gallery's figures and the API pages
# are generated), with every warning an error; then the guide's code blocks
# run as doctests and the built pages are checked (tests/test_docs.py), and
# headless Chromium takes screenshots of three pages (skipped without it);
# last, the docstrings that lack units, ranges or exceptions are listed,
# and any listed fails the target.
DOCS := build/docs

docs: build
	@$(VPY) -c "import sphinx_gallery, numpydoc, myst_parser, pydata_sphinx_theme" 2>/dev/null || \
	  $(VPY) -m pip install -q --no-build-isolation -e ".[test,lint,docs]"
	rm -rf $(DOCS)/html $(DOCS)/doctrees docs/gallery docs/api
	MPLBACKEND=Agg $(VPY) -m sphinx -W --keep-going -q -b html -d $(DOCS)/doctrees docs $(DOCS)/html
	ASTROVELKIN_DOCS_SITE=$(DOCS)/html MPLBACKEND=Agg $(VPY) -m pytest -q -p no:cacheprovider tests/test_docs.py
	$(VPY) scripts/screenshot_docs $(DOCS)/html $(DOCS)/screenshots
	@$(VPY) scripts/check_docstrings --strict > $(DOCS)/docstrings.txt; status=$$?; \
	  tail -n 1 $(DOCS)/docstrings.txt; echo "(the list: $(DOCS)/docstrings.txt)"; exit $$status

# The typed usage examples (tests/typing/good.py) must pass mypy --strict
# and pyright; each line of tests/typing/mistakes.py marked "# mypy: TEXT"
# or "# pyright: TEXT" must be reported with that text; stubtest compares
# the ephemeris stubs with the built module.
typecheck: build
	@$(VPY) -c "import mypy, pyright, importlib.metadata as m; m.version('pandas-stubs')" 2>/dev/null || \
	  $(VPY) -m pip install -q --no-build-isolation -e ".[test,lint,typecheck]"
	$(VPY) scripts/typecheck

# -- sanitizers ---------------------------------------------------------
# The extensions and the C++ tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/sanitize, the package installed into
# a venv of its own there, so the editable .venv build stays as it is. Python
# itself is not instrumented: the ASan runtime is preloaded (with libstdc++,
# so that its interceptor of C++ throws finds the real one). CPython keeps
# its interned objects to the end, so leak detection is off for the Python
# run. Every report also goes to a log file (subprocesses of the tests
# included); any such file fails the target.
SANDIR    := build/sanitize
SANVENV   := $(SANDIR)/venv
SANVPY    := $(SANVENV)/bin/python
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g
SAN_LINK  := -fsanitize=address,undefined
SAN_LOGS  := $(CURDIR)/$(SANDIR)/logs
SAN_ENV    = LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
             ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:suppressions=$(CURDIR)/scripts/asan.supp:log_path=$(SAN_LOGS)/asan \
             UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan \
             PYTHONMALLOC=malloc MPLBACKEND=Agg

sanitize:
	@rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	@status=0; \
	$(MAKE) --no-print-directory sanitize-cpp || status=1; \
	$(MAKE) --no-print-directory sanitize-py || status=1; \
	if ls $(SAN_LOGS)/* >/dev/null 2>&1; then \
	  echo "sanitize: sanitizer reports:"; cat $(SAN_LOGS)/*; status=1; \
	else echo "sanitize: no sanitizer report"; fi; \
	exit $$status

sanitize-cpp: deps
	@mkdir -p $(SAN_LOGS)
	cmake -S . -B $(SANDIR)/cpp -DASTROVELKIN_PYTHON=OFF -DASTROVELKIN_TESTS=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SAN_LINK)" >/dev/null
	cmake --build $(SANDIR)/cpp -j $(JOBS)
	cd $(SANDIR)/cpp && ASAN_OPTIONS=detect_leaks=1:log_path=$(SAN_LOGS)/asan-cpp \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan-cpp \
	  ctest --output-on-failure -j $(JOBS)

sanitize-py: deps $(SANVENV)/.tools
	@mkdir -p $(SAN_LOGS)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(SANVPY) -m pip install -q --no-build-isolation ".[test]" \
	  -C build-dir=$(SANDIR)/py -C cmake.build-type=RelWithDebInfo \
	  -C cmake.define.CMAKE_CXX_FLAGS="$(SAN_FLAGS)" \
	  -C cmake.define.CMAKE_SHARED_LINKER_FLAGS="$(SAN_LINK)" \
	  -C cmake.define.CMAKE_MODULE_LINKER_FLAGS="$(SAN_LINK)" \
	  -C cmake.define.ASTROVELKIN_STUB_ENV="LD_PRELOAD=$$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libstdc++.so);ASAN_OPTIONS=detect_leaks=0"
	$(SAN_ENV) $(SANVPY) -m pytest -q -p no:cacheprovider

# -- fuzzing --------------------------------------------------------------
FUZZ_CASES ?= 2000
FUZZ_SEED  ?= 20261218
FUZZ_JOBS  ?= $(JOBS)

fuzz: build
	MPLBACKEND=Agg $(VPY) fuzz/run.py --cases $(FUZZ_CASES) --seed $(FUZZ_SEED) --jobs $(FUZZ_JOBS)

# The same fuzz on the sanitized build of `make sanitize` (run that first):
# memory errors that do not crash show as sanitizer reports.
fuzz-sanitize:
	@rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	$(SAN_ENV) $(SANVPY) fuzz/run.py --cases $(FUZZ_CASES) --seed $(FUZZ_SEED) --jobs $(FUZZ_JOBS) \
	  --report build/fuzz/report-sanitize.json
	@if ls $(SAN_LOGS)/* >/dev/null 2>&1; then echo "fuzz-sanitize: sanitizer reports:"; cat $(SAN_LOGS)/*; exit 1; \
	else echo "fuzz-sanitize: no sanitizer report"; fi

clean:
	rm -rf build $(VENV)
