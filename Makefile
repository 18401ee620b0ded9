# make test      install what is missing, build the package into build/lib
#                and run the tests against it
# make demo      the same set-up, then the SAMC demo
# make warnings  rebuild with -Wall -Wextra; fails on any compiler warning
# make bench     run the benchmarks under bench/
LIB := $(CURDIR)/build/lib
DEPS := $(CURDIR)/build/deps
export R_LIBS := $(LIB):$(DEPS)$(if $(R_LIBS),:$(R_LIBS))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
INSTALL = MAKEFLAGS=-j$(JOBS) R CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

.PHONY: deps install warnings test demo bench clean

deps:
	bash tools/install-deps.sh $(EXTRA_DEPS)

install: deps
	mkdir -p $(LIB) $(DEPS)
	$(INSTALL)

warnings: deps
	mkdir -p $(LIB) $(DEPS)
	PKG_CXXFLAGS="-Wall -Wextra" $(INSTALL) > build/warnings.log 2>&1 || { cat build/warnings.log; exit 1; }
	@if grep "warning:" build/warnings.log; then exit 1; else echo "no compiler warnings"; fi

test: install
	Rscript tools/run-tests.R

demo: install
	Rscript demo/samc_minima.R

bench: install
	for f in bench/*.R; do echo "== $$f"; Rscript "$$f" || exit 1; done

clean:
	rm -rf build src/*.o src/*.so

# make fuzz      the fuzz test of the registered routines alone (it is also
#                part of make test)
# make sanitize  the whole test suite against a build with AddressSanitizer
#                and UndefinedBehaviorSanitizer (tools/sanitize.sh)
# make valgrind  the test suite under valgrind's memcheck (tools/valgrind.sh)
.PHONY: fuzz sanitize valgrind

fuzz: install
	TEST_FILTER=fuzz Rscript tools/run-tests.R

sanitize: deps
	bash tools/sanitize.sh

valgrind: deps
	bash tools/valgrind.sh
