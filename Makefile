# Thin entry points; the work is in scripts/. `build` (and `run`) build the till alone; `test`,
# `bench` and `soak` build what they run.
.PHONY: deps build run test bench soak clean
deps:
	bash scripts/install-deps.sh
build: deps
	bash scripts/build.sh
run: build
	bash scripts/run.sh
test: deps
	bash scripts/build.sh all
	bash scripts/test.sh
bench: deps
	bash scripts/build.sh benchmarks
	bash scripts/bench.sh
soak: deps
	bash scripts/build.sh soak_window_test
	bash scripts/soak.sh
clean:
	rm -rf host/build web/dist test-results
