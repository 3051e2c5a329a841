export * from './till'
export * from './printSettings'
export * from './sale'
