# make test      install what is missing, build the package into build/lib
#                and run the tests against it
# make demo      the same set-up, then the vignette's first example (SAMC on
#                four minima; its plot goes to man/figures/samc-minima.png)
#                and every R snippet of README.md
# make check     build the tarball and run R CMD check --as-cran on it; fails
#                on any error, warning or note but the new-submission one
# make warnings  rebuild with -Wall -Wextra; fails on any compiler warning in
#                the package's own code
# make bench     run the benchmarks under bench/
# make fuzz      the fuzz test of the registered routines alone (it is also
#                part of make test)
# make sanitize  the whole test suite against a build with AddressSanitizer
#                and UndefinedBehaviorSanitizer (tools/sanitize.sh)
# make valgrind  the test suite under valgrind's memcheck (tools/valgrind.sh)
LIB := $(CURDIR)/build/lib
DEPS := $(CURDIR)/build/deps
export R_LIBS := $(LIB):$(DEPS)$(if $(R_LIBS),:$(R_LIBS))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
INSTALL = MAKEFLAGS=-j$(JOBS) R CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

.PHONY: deps install warnings test demo check bench clean fuzz sanitize valgrind

deps:
	bash tools/install-deps.sh $(EXTRA_DEPS)

install: deps
	mkdir -p $(LIB) $(DEPS)
	$(INSTALL)

warnings: deps
	mkdir -p $(LIB) $(DEPS)
	PKG_CXXFLAGS="-Wall -Wextra" $(INSTALL) > build/warnings.log 2>&1 || { cat build/warnings.log; exit 1; }
	@bash tools/own-warnings.sh build/warnings.log

test: install
	Rscript tools/run-tests.R

demo: install
	bash tools/install-deps.sh sp
	Rscript tools/demo.R
	Rscript tools/readme-snippets.R

check:
	bash tools/install-deps.sh knitr rmarkdown nlme sp
	bash tools/check.sh

bench: install
	for f in bench/*.R; do echo "== $$f"; Rscript "$$f" || exit 1; done

clean:
	rm -rf build src/*.o src/*.so

fuzz: install
	TEST_FILTER=fuzz Rscript tools/run-tests.R

sanitize: deps
	bash tools/sanitize.sh

valgrind: deps
	bash tools/valgrind.sh
