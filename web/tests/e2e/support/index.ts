// One import for browser tests.
export { launchBrowser, openApp, keepPageAcrossTests, CHROMIUM_FLAGS, VIEWPORT, type TestBrowser } from './browser'
export { StandIn, standInScript, type StandInConfig, type AnswerPlan, type HostCall } from './standIn'
export { Backend, type LoggedRequest, type FaultRule, type FaultKind } from './backend'
export { screenshot } from './screenshot'
export { PERSON_KEY_MS, SCANNER_KEY_MS, composeText, scanKeys, typeByHand, typeWithStamps } from './keys'
