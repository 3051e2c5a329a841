import { log } from './probe.js';

window.print();
log('page print returned');
