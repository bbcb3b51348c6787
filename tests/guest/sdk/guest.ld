/* Guest modules link at address 0 into one loadable segment; the packer keeps
   the relocations (-Wl,-q) so the loader can move the image to any base. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
PHDRS { image PT_LOAD FLAGS(7); }
SECTIONS
{
  . = 0;
  .text : { *(.text.start) *(.text .text.*) } :image
  .sceStub.text : { *(.sceStub.text) } :image
  __text_end = .;
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) } :image
  .lib.ent : { __lib_ent_top = .; KEEP(*(.lib.ent.top)) KEEP(*(.lib.ent)) __lib_ent_bottom = .; } :image
  .lib.stub : { __lib_stub_top = .; KEEP(*(.lib.stub)) __lib_stub_bottom = .; } :image
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) } :image
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) } :image
  .rodata.sceVstub : { KEEP(*(.rodata.sceVstub)) } :image
  .rodata.sceVrel : { KEEP(*(.rodata.sceVrel)) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .data : { *(.data .data.*) *(.sdata .sdata.*) } :image
  .sceVar : { *(.sceVar) } :image
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) } :image
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}
