// Says each time it is loaded, and stays: the test ends its web process and waits for the next load.
import { log } from '/probe.js';

log('reload probe loaded');
