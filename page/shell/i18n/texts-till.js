// Texts of the till's figures and its offline behaviour.
export const TEXTS_TILL = {
  reg_gross_hint: ['Takings less cost of goods', 'Mauzo ukitoa gharama ya bidhaa'],
};
